#pragma once
// A spin box for a number of rows that lets a wrong number stand while it is typed
// ("-3", "0"), so that the window can say what is wrong with it instead of the box
// dropping the sign or the digit unseen.

#include <QSpinBox>

class TRowsSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

    /// Whether the typed text is a number of rows within the range.
    bool typedValid() const;

protected:
    /// Any whole number, signed or not, is Intermediate rather than Invalid.
    QValidator::State validate(QString& text, int& pos) const override;
};
