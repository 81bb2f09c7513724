// The floor of the start-up benchmark: a bare Qt window of the form's size with a list of two
// lines above a text box of two lines, and nothing else.
#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle("Form1");
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* list = new QListWidget;
    list->addItems({"Speakers, Stereo, 48.0 kHz, 16 Bit - 75", "Surround, Channels: 6, 44.1 kHz, "
                                                               "24 Bit - 50/Muted"});
    list->setFixedHeight(105);
    auto* memo = new QPlainTextEdit;
    memo->setPlainText("WinVersion: 6.1\nMMDevAPI.dll");
    layout->addWidget(list);
    layout->addWidget(memo);
    window.resize(485, 170);
    window.show();
    return application.exec();
}
