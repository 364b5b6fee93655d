// The modal setup dialog of the reverb, chorus and echo levels.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "gui/info_window_parts.h"
#include "gui/info_windows.h"
#include "ui/info_texts.h"

namespace {

const char RANGE_TEXT[] = "Levels from 0 to 100.";
// In the order of the input fields, since apply uses the number of levels read as the index of the
// one that failed.
const char* const FIELD_NAMES[3] = {"reverb", "chorus", "echo"};

}  // namespace

SetupDialog::SetupDialog(Engine& e, QWidget* owner) : QDialog(owner), e_(e) {
    setWindowTitle("Setup");
    // The levels at opening, kept for Cancel. Apply does not change them, so restore undoes every
    // Apply made since the dialog was opened.
    remembered_[0] = e_.render.reverb_level;
    remembered_[1] = e_.render.chorus_level;
    remembered_[2] = e_.render.echo_send_gain;
    const char* labels[3] = {"Reverb level:", "Chorus level:", "Echo level:"};
    // RANGE_TEXT and the message in apply spell the limits out, so changing the constants stops
    // the build until the texts are changed too.
    static_assert(LEVEL_MIN == 0 && LEVEL_MAX == 100, "the range label below says so");
    for (int i = 0; i < 3; ++i) {
        (new QLabel(labels[i], this))->setGeometry(10, 12 + 28 * i, 90, 22);
        auto* field = new QLineEdit(QString::fromStdString(level_text(remembered_[i])), this);
        // apply finds the fields by these names, 1042 to 1044, and uses the result unchecked; both
        // places must number them alike.
        field->setObjectName(object_name(1042 + i));
        field->setGeometry(100, 12 + 28 * i, 90, 22);
    }
    (new QLabel("Note: changes will not be saved", this))->setGeometry(10, 98, 200, 18);
    range_ = new QLabel(RANGE_TEXT, this);
    range_->setGeometry(10, 118, 270, 18);
    const struct {
        int id;
        const char* text;
        std::function<void()> act;
    } buttons[3] = {{1, "OK", [this] { apply(), accept(); }},
                    {2, "Cancel", [this] { restore(), reject(); }},
                    {3, "Apply", [this] { apply(); }}};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QPushButton(buttons[i].text, this);
        b->setObjectName(object_name(buttons[i].id));
        b->setGeometry(210, 12 + 28 * i, 70, 22);
        b->setDefault(buttons[i].id == 1);
        connect(b, &QPushButton::clicked, this, buttons[i].act);
    }
    setFixedSize(290, 142);
}

void SetupDialog::apply() {
    std::string fields[3];
    for (int i = 0; i < 3; ++i)
        fields[i] = findChild<QLineEdit*>(object_name(1042 + i))->text().toStdString();
    float v[3];
    // The count of levels read in order, up to the first that fails. With a bad chorus level it is
    // 1: the message names FIELD_NAMES[1], and only the reverb level is stored below.
    const int read = parse_levels(fields, v);
    range_->setText(read == 3 ? QString(RANGE_TEXT)
                              : QString("Not applied: the %1 level (0 to 100)").arg(FIELD_NAMES[read]));
    // Taken after the parsing and the label, so the engine is held for the stores alone.
    EngineLock lock(e_);
    float* levels[3] = {&e_.render.reverb_level, &e_.render.chorus_level, &e_.render.echo_send_gain};
    for (int i = 0; i < read; ++i) *levels[i] = v[i];
}

void SetupDialog::restore() {
    EngineLock lock(e_);
    e_.render.reverb_level = remembered_[0];
    e_.render.chorus_level = remembered_[1];
    e_.render.echo_send_gain = remembered_[2];
}
