#include "ScreenFit.h"

#include "ui_MainForm.h"

#include <QBoxLayout>
#include <QMainWindow>
#include <QScrollArea>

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
}

void fitSmallScreens(QMainWindow& window, Ui::TFormMain& ui) {
    scrollPageContent(ui.TabSheet_Welcome);
    scrollPageContent(ui.TabSheet_Settings);
    window.setMinimumSize(kMainMinimumWidth, kMainMinimumHeight);
}
