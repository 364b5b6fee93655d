// The sample information window: rebuilt when a song has been opened.
#include "gui/info_window_parts.h"
#include "gui/info_windows.h"
#include "ui/info_texts.h"

namespace {

class SampleWindow : public InfoWindow {
   public:
    SampleWindow(Engine& e, WindowLayout& layout, QWidget* owner)
        : InfoWindow(e, layout, WIN_SAMPLE, QPoint(10, 350), owner) {
        setWindowTitle("Sample Info");
        setFixedSize(520, 200);
        list_ = list_box(this, 1028, QRect(8, 8, 504, 150), {20, 140});
        close_button(QRect(440, 166, 70, 24));
        refresh();
    }
    void refresh() override {
        // A new song marks its instruments used while it loads (on this thread): its name and its sample
        // memory tell that it came.
        const QString song = QString::fromLocal8Bit(e_.play.file_name);
        if (song == shown_song_ && e_.play.sample_memory == shown_memory_) return;
        shown_song_ = song;
        shown_memory_ = e_.play.sample_memory;
        list_->clear();
        for (const std::string& line : sample_info_lines(e_.tables))
            list_->addItem(QString::fromStdString(line));
    }

   private:
    QListWidget* list_ = nullptr;
    QString shown_song_ = "\1";
    int shown_memory_ = -1;
};

}  // namespace

InfoWindow* make_sample_window(Engine& e, WindowLayout& layout, QWidget* owner) {
    return new SampleWindow(e, layout, owner);
}
