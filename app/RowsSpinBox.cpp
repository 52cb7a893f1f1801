/*
 * Loosens the spin box's check during typing, while typedValid keeps the strict one.
 */
#include "RowsSpinBox.h"

#include <QLineEdit>
#include <QRegularExpression>

bool TRowsSpinBox::typedValid() const {
    QString text = lineEdit()->text();
    int pos = 0;
    return QSpinBox::validate(text, pos) == QValidator::Acceptable;
}

QValidator::State TRowsSpinBox::validate(QString& text, int& pos) const {
    const QValidator::State state = QSpinBox::validate(text, pos);
    static const QRegularExpression wholeNumber(QStringLiteral("^\\s*[-+]?\\d*\\s*$"));
    // With a range of 1 to 50, "-3" becomes Intermediate, but "3x" stays Invalid.
    if (state == QValidator::Invalid && wholeNumber.match(text).hasMatch()) return QValidator::Intermediate;
    return state;
}
