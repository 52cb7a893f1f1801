#include "ScreenFit.h"

#include "ui_MainForm.h"

#include <QAbstractSpinBox>
#include <QBoxLayout>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>
#include <QScrollArea>

namespace {

// The wheel turned over a scrolling page scrolls the page: a choice list or a number box
// that comes under the pointer on the way takes it only once the user has chosen it (by a
// click or Tab), so that scrolling never changes a magnification or a row count unseen.
class WheelScrollsThePage : public QObject {
public:
    explicit WheelScrollsThePage(QScrollArea* page) : QObject(page), page_(page) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::Wheel || static_cast<QWidget*>(watched)->hasFocus()) return false;
        QCoreApplication::sendEvent(page_->viewport(), e);
        return true;
    }

private:
    QScrollArea* page_;
};

void guardAgainstWheel(QScrollArea* page, QWidget* content) {
    auto* guard = new WheelScrollsThePage(page);
    QList<QWidget*> fields;
    for (QComboBox* box : content->findChildren<QComboBox*>()) fields << box;
    for (QAbstractSpinBox* box : content->findChildren<QAbstractSpinBox*>()) fields << box;
    for (QWidget* field : fields) {
        field->setFocusPolicy(Qt::StrongFocus);  // not focused by the wheel either
        field->installEventFilter(guard);
    }
}

}  // namespace

void scrollPageContent(QWidget* page) {
    auto* old = qobject_cast<QBoxLayout*>(page->layout());
    if (!old) return;
    auto* area = new QScrollArea(page);
    area->setObjectName(page->objectName() + QStringLiteral("Scroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setFocusPolicy(Qt::NoFocus);  // Tab goes to the page's controls, not to their frame
    // Transparent: the page's own look shows through.
    area->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setObjectName(page->objectName() + QStringLiteral("Content"));
    content->setAutoFillBackground(false);
    auto* moved = new QBoxLayout(old->direction(), content);
    moved->setContentsMargins(old->contentsMargins());
    moved->setSpacing(old->spacing());
    while (old->count() > 0) {
        const int stretch = old->stretch(0);
        QLayoutItem* item = old->takeAt(0);
        if (QWidget* w = item->widget()) {
            moved->addWidget(w, stretch, item->alignment());
            delete item;
        } else if (QLayout* l = item->layout()) {
            moved->addLayout(l, stretch);
        } else {
            moved->addItem(item);
            moved->setStretch(moved->count() - 1, stretch);
        }
    }
    old->setContentsMargins(0, 0, 0, 0);
    area->setWidget(content);
    old->addWidget(area);
    guardAgainstWheel(area, content);
}

void fitSmallScreens(QMainWindow& window, Ui::TFormMain& ui) {
    scrollPageContent(ui.TabSheet_Welcome);
    scrollPageContent(ui.TabSheet_Settings);
    window.setMinimumSize(kMainMinimumWidth, kMainMinimumHeight);
}
