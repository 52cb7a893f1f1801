// The Settings pages' typed fields: the class limits, the calibration and the data bar's
// rows are checked as they are typed, a wrong value is marked on its field with what is
// wrong, and the captions follow the limits.

#include <QLabel>
#include <QLineEdit>
#include <QStringList>

#include "Calibration.h"
#include "MainForm.h"
#include "ProcessRun.h"
#include "RowsSpinBox.h"
#include "ui_MainForm.h"

namespace {

// Marks `field` as holding a wrong value (red frame, the problem as its tooltip) or, with an
// empty problem, as it was designed.
void markField(QWidget* field, const QString& problem) {
    // The designed tooltip is saved at the first call only. Saving it again later could store a
    // problem's text as the design, and clearing the mark would then bring that text back.
    if (!field->property("kelvoDesignTip").isValid()) field->setProperty("kelvoDesignTip", field->toolTip());
    field->setProperty("kelvoProblem", problem);
    field->setStyleSheet(problem.isEmpty() ? QString() : QStringLiteral("border: 2px solid #e03030;"));
    field->setToolTip(problem.isEmpty() ? field->property("kelvoDesignTip").toString() : problem);
}

// The label shows the problem cut to its present width, the tooltip all of it. An empty problem
// clears both.
void showProblem(QLabel* label, const QString& problem) {
    label->setStyleSheet(QStringLiteral("color: #ff6060;"));
    label->setText(label->fontMetrics().elidedText(problem, Qt::ElideRight, label->width()));
    label->setToolTip(problem);
}

QString limitText(double v) { return QString::fromStdString(decimalText(v, 15)); }

}  // namespace

// The order counts: the first seven fields match binThr[0] to binThr[6] and the last is
// tooLargeThr. showClassLimits and checkLimitFields go by these positions.
std::array<QLineEdit*, 8> TFormMain::limitFields() const {
    return {ui->EditThr1, ui->EditThr2, ui->EditThr3, ui->EditThr4,
            ui->EditThr5, ui->EditThr6, ui->EditThr7, ui->EditTooLargeThr};
}

void TFormMain::connectSettingsFields() {
    for (QLineEdit* field : limitFields())
        connect(field, &QLineEdit::textChanged, this, [this] { checkLimitFields(); });
    connect(ui->EditSizeCalib, &QLineEdit::textChanged, this, [this] { checkCalibrationField(); });
    // The box's inner line edit is watched because it reports each change of the text, even one
    // that is no valid number yet. The flag tells a change while typing (false) from the end of
    // editing (true).
    QLineEdit* rows = ui->SpinBoxDataBarRows->findChild<QLineEdit*>();
    connect(rows, &QLineEdit::textChanged, this, [this] { checkRowsField(false); });
    connect(ui->SpinBoxDataBarRows, &QAbstractSpinBox::editingFinished, this, [this] { checkRowsField(true); });
}

void TFormMain::showClassLimits(const settings::ClassLimits& limits) {
    typedLimits_ = limits;
    const std::array<QLineEdit*, 8> fields = limitFields();
    // Each setText that changes a text runs checkLimitFields through the signal, while the later
    // fields still hold their old texts. The call at the end checks the complete set.
    for (int k = 0; k < 7; ++k) fields[k]->setText(limitText(limits.binThr[k]));
    fields[7]->setText(limitText(limits.tooLargeThr));
    checkLimitFields();  // the fields are what the runs use; what the file held is named at the load
}

void TFormMain::checkLimitFields() {
    std::array<QString, 8> texts;
    const std::array<QLineEdit*, 8> fields = limitFields();
    for (int k = 0; k < 8; ++k) texts[k] = fields[k]->text();
    // The limits of the last check go in with the texts and the result replaces them, so each
    // check builds on the one before.
    const settings::TypedLimits typed = settings::typedClassLimits(texts, typedLimits_);
    typedLimits_ = typed.limits;
    for (int k = 0; k < 8; ++k) markField(fields[k], typed.problems[k]);
    showProblem(ui->LabelLimitsProblem, QString::fromStdString(typed.limits.problem));
    const settings::ClassLimits& l = typed.limits;
    // The labels are found by object name, so LabelThr1 to LabelThr7 must exist in the form;
    // LabelThr1 shows binThr[0].
    for (int k = 1; k <= 7; ++k)
        findChild<QLabel*>(QStringLiteral("LabelThr%1").arg(k))->setText(limitText(l.binThr[k - 1]));
    ui->CheckBoxRemoveSmall->setText(QStringLiteral("Remove if < %1 \u00b5m\u00b2").arg(limitText(l.binThr[6])));
    ui->CheckBoxRemoveLarge->setText(QStringLiteral("Remove if > %1 \u00b5m\u00b2").arg(limitText(l.tooLargeThr)));
}

void TFormMain::checkCalibrationField() {
    QString problem;
    try {
        // Called only for its verdict: the parsed value is dropped, and the text of an
        // InputValueError becomes the field's problem.
        parseSizeCalibration(kSizeCalibrationField, ui->EditSizeCalib->text().toStdString());
    } catch (const InputValueError& e) {
        problem = QString::fromStdString(e.what());
    }
    markField(ui->EditSizeCalib, problem);
}

void TFormMain::checkRowsField(bool left) {
    TRowsSpinBox* box = ui->SpinBoxDataBarRows;
    const QString typed = box->findChild<QLineEdit*>()->text().trimmed();
    const QString range = QStringLiteral("from %1 to %2").arg(box->minimum()).arg(box->maximum());
    if (!box->typedValid()) {
        // Remembered so that a later call, with valid text back in the box and `left` set, can
        // still name what was not taken.
        rowsRefused_ = typed;
        const QString problem = QStringLiteral(
                                    "Data bar rows: \"%1\" is not a number of rows %2; leaving the "
                                    "field keeps %3.")
                                    .arg(typed, range)
                                    .arg(box->value());
        markField(box, problem);
        showProblem(ui->LabelDataBarProblem, problem);
        return;
    }
    markField(box, QString());
    // The box puts its last value back when a wrong one is left: that is said, not done unseen.
    if (left && !rowsRefused_.isEmpty())
        showProblem(ui->LabelDataBarProblem, QStringLiteral("Data bar rows: \"%1\" was not taken (it must be %2); "
                                                            "%3 rows hold.")
                                                 .arg(rowsRefused_, range)
                                                 .arg(box->value()));
    else
        showProblem(ui->LabelDataBarProblem, QString());
    // Valid text while typing forgets the refused one. Leaving the field does not, so a second end
    // of editing gives the same message again.
    if (!left) rowsRefused_.clear();
}

void TFormMain::showLoadProblems(const Settings& s) {
    if (s.problems.empty()) return;
    QStringList messages;
    for (const settings::Problem& p : s.problems) {
        messages << p.message;
        // A problem tied to no control appears in the note only.
        if (!p.key || p.key->control.isEmpty()) continue;
        // Filling the limit fields runs their check, which resets these marks, so the marking has
        // to come after it.
        if (auto* field = findChild<QLineEdit*>(p.key->control))
            markField(field, p.message + QStringLiteral(" The field shows the value in use."));
    }
    showNote(QStringLiteral("The settings file holds values that cannot be right; the window uses its own for them: ") +
             messages.join(QLatin1Char(' ')));
}
