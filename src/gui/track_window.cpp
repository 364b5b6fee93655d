// The track information window: lines replaced only when they changed.
#include <QCheckBox>

#include "gui/info_window_parts.h"
#include "gui/info_windows.h"
#include "ui/info_texts.h"

namespace {

class TrackWindow : public InfoWindow {
   public:
    TrackWindow(Engine& e, WindowLayout& layout, QWidget* owner)
        : InfoWindow(e, layout, WIN_TRACK, QPoint(520, 10), owner) {
        setWindowTitle("Track Info");
        // Wide enough for a track's number, name and text at their longest kept (29 characters each).
        setFixedSize(470, 330);
        list_ = list_box(this, 1030, QRect(8, 8, 454, 280), {20, 100});
        // Has no handler of its own: refresh reads its state, so a click shows with the next
        // refresh, when the lines come out different.
        text2_ = new QCheckBox("&text 2", this);
        text2_->setObjectName("1033");
        text2_->setGeometry(8, 298, 80, 22);
        counts_field_ = counter_field(this, 1034, QRect(100, 298, 100, 22));
        close_button(QRect(390, 296, 70, 24));
        refresh();
    }
    void refresh() override {
        const Readouts& r = engine_readouts(e_);
        std::vector<std::string> wanted;
        // Limited by MAX_TRACKS as well, so a larger track count can't index past the tracks kept.
        // Tracks are numbered from 1 in the text.
        for (int t = 0; t < r.num_tracks && t < MAX_TRACKS; ++t)
            wanted.push_back(track_line(t + 1, r.track[t], text2_->isChecked()));
        // Kept from before list_sync, because a change in this counter is how a rebuild is
        // recognised.
        const int rebuilds = counts_.rebuilds;
        const std::vector<int> replaced = list_sync(shown_, wanted, counts_);
        if (counts_.rebuilds != rebuilds) {
            list_->clear();
            // Empty rows first: the loop below sets texts through item(i), which is null for a row
            // that does not exist.
            for (size_t i = 0; i < shown_.size(); ++i) list_->addItem(QString());
        }
        for (int i : replaced) list_->item(i)->setText(QString::fromStdString(shown_[size_t(i)]));
        counts_field_->setText(QString::asprintf("%d %d", counts_.rebuilds, counts_.replaced));
    }

   private:
    QListWidget* list_ = nullptr;
    QCheckBox* text2_ = nullptr;
    QLabel* counts_field_ = nullptr;
    // The text of each list row, index for index; it must change together with list_, or later
    // replacements would go to the wrong rows.
    std::vector<std::string> shown_;
    ListSync counts_;
};

}  // namespace

InfoWindow* make_track_window(Engine& e, WindowLayout& layout, QWidget* owner) {
    return new TrackWindow(e, layout, owner);
}
