// Message boxes on Qt: the box is Qt's own, and the posted Win32 messages keep coming while it
// is open, as in a Windows modal loop.
#include "GuiFixture.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <thread>

using namespace std::chrono_literals;

namespace {

using MessageBoxTest = GuiTest;

// Legacy mode relies on this: a reading error's box is open while the mixer goes on posting.
TEST_F(MessageBoxTest, PostedMessagesAreDispatchedWhileTheApplicationsBoxIsOpen)
{
    struct Case {
        const char* what;
        bool postFromAnotherThreadWhileOpen;
    };
    for (const Case c : {Case{"queued behind the one that opens the box", false},
                         Case{"posted by another thread while it is open", true}}) {
        SCOPED_TRACE(c.what);
        standin::SetMessageBoxHandler(applicationBox_);
        std::vector<int> order;
        THiddenWindow window([&order](TMessage& message) {
            if (message.Msg != WM_USER + 1) {
                order.push_back(2);
                return;
            }
            order.push_back(1);
            MessageBoxW(nullptr, AsWide(u"Reading failed"), AsWide(u"Confirm"),
                        MB_OK | MB_ICONERROR);
            order.push_back(3);
        });

        QString caption;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            if (caption.isEmpty()) {
                caption = box->windowTitle();
                text = box->text();
                icon = box->icon();
                if (c.postFromAnotherThreadWhileOpen)
                    std::thread([&window] {
                        PostMessageW(window.handle, WM_USER + 2, 0, 0);
                    }).join();
            }
            if (order.size() >= 2 || std::chrono::steady_clock::now() > deadline)
                box->done(QMessageBox::Ok);
        });
        closer.start(5);

        PostMessageW(window.handle, WM_USER + 1, 0, 0);
        if (!c.postFromAnotherThreadWhileOpen)
            PostMessageW(window.handle, WM_USER + 2, 0, 0);
        // Only Qt's own loop, as while the application runs: the posts have to find their way
        // into it by themselves.
        while (order.size() < 3 && std::chrono::steady_clock::now() <= deadline + 1s)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(order, (std::vector{1, 2, 3}));
        EXPECT_EQ(caption, "Confirm");
        EXPECT_EQ(text, "Reading failed");
        EXPECT_EQ(icon, QMessageBox::Critical);
    }
}

} // namespace
