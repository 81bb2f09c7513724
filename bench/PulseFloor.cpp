// The floor the benchmarks hold the program against: the least a program does to show the sound
// server's sinks and keep them current. A bare PulseAudio client on a threaded main loop lists
// the sinks once and shows one row per sink in a bare QListWidget, above a text box as in the
// program's window; on each change of a sink it reads that sink and sets the text of its row.
// No model of the server, no interfaces, no components.
//
//   pulse_floor        (PULSE_SERVER names the server, as for every client)
#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <pulse/pulseaudio.h>

#include <cstdio>
#include <map>
#include <utility>
#include <vector>

namespace {

// "<description>, <channels> ch, <rate> kHz - <volume>", the volume that of the loudest channel.
QString RowText(const pa_sink_info& sink)
{
    const unsigned percent = static_cast<unsigned>(
        (pa_cvolume_max(&sink.volume) * 100ull + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM);
    return QString("%1, %2 ch, %3 kHz - %4%5")
        .arg(QString::fromUtf8(sink.description ? sink.description : sink.name))
        .arg(sink.sample_spec.channels)
        .arg(sink.sample_spec.rate / 1000.0, 0, 'f', 1)
        .arg(percent)
        .arg(sink.mute ? "/Muted" : "");
}

struct Floor {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    QListWidget* list = nullptr;
    std::map<std::uint32_t, int> rows;                    // the window's thread alone
    std::vector<std::pair<std::uint32_t, QString>> first; // the listing, under the loop's lock
    bool listed = false;
};

void OnState(pa_context*, void* floor)
{
    pa_threaded_mainloop_signal(static_cast<Floor*>(floor)->loop, 0);
}

void OnListed(pa_context*, const pa_sink_info* sink, int eol, void* data)
{
    auto& floor = *static_cast<Floor*>(data);
    if (eol == 0 && sink)
        floor.first.emplace_back(sink->index, RowText(*sink));
    if (eol != 0) {
        floor.listed = true;
        pa_threaded_mainloop_signal(floor.loop, 0);
    }
}

void OnRead(pa_context*, const pa_sink_info* sink, int eol, void* data)
{
    if (eol != 0 || !sink)
        return;
    auto* floor = static_cast<Floor*>(data);
    QMetaObject::invokeMethod(
        floor->list,
        [floor, index = sink->index, text = RowText(*sink)] {
            const auto row = floor->rows.find(index);
            if (row != floor->rows.end())
                floor->list->item(row->second)->setText(text);
        },
        Qt::QueuedConnection);
}

void OnEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
             void* floor)
{
    if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE)
        return;
    if (pa_operation* operation = pa_context_get_sink_info_by_index(context, index, &OnRead, floor))
        pa_operation_unref(operation);
}

// Connects and lists the sinks; false when the server cannot be reached.
bool Connect(Floor& floor)
{
    floor.loop = pa_threaded_mainloop_new();
    floor.context = pa_context_new(pa_threaded_mainloop_get_api(floor.loop), "AudioDiag floor");
    pa_context_set_state_callback(floor.context, &OnState, &floor);
    pa_context_set_subscribe_callback(floor.context, &OnEvent, &floor);
    if (pa_context_connect(floor.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(floor.loop) < 0)
        return false;
    pa_threaded_mainloop_lock(floor.loop);
    while (pa_context_get_state(floor.context) != PA_CONTEXT_READY) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(floor.context))) {
            pa_threaded_mainloop_unlock(floor.loop);
            return false;
        }
        pa_threaded_mainloop_wait(floor.loop);
    }
    pa_operation_unref(
        pa_context_subscribe(floor.context, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr));
    pa_operation_unref(pa_context_get_sink_info_list(floor.context, &OnListed, &floor));
    while (!floor.listed && PA_CONTEXT_IS_GOOD(pa_context_get_state(floor.context)))
        pa_threaded_mainloop_wait(floor.loop);
    pa_threaded_mainloop_unlock(floor.loop);
    return floor.listed;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle("Form1");
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* list = new QListWidget;
    list->setFixedHeight(105);
    auto* memo = new QPlainTextEdit;
    memo->setPlainText("WinVersion: 6.1\nMMDevAPI: \n----");
    layout->addWidget(list);
    layout->addWidget(memo);
    window.resize(485, 170);

    Floor floor;
    floor.list = list;
    if (!Connect(floor)) {
        std::fprintf(stderr, "pulse_floor: no sound server\n");
        return 1;
    }
    pa_threaded_mainloop_lock(floor.loop);
    const auto listed = std::move(floor.first);
    pa_threaded_mainloop_unlock(floor.loop);
    for (const auto& [index, text] : listed) {
        floor.rows[index] = list->count();
        list->addItem(text);
    }
    window.show();
    const int result = application.exec();
    pa_threaded_mainloop_stop(floor.loop);
    pa_context_disconnect(floor.context);
    pa_context_unref(floor.context);
    pa_threaded_mainloop_free(floor.loop);
    return result;
}
