#pragma once
// The main window on a small screen: a laptop's 1366 × 768 or 1024 × 768 with a panel.

namespace Ui {
class TFormMain;
}
class QMainWindow;
class QWidget;

/// Smallest size of the main window: it fits a 1024 × 768 screen with a panel and a title bar.
constexpr int kMainMinimumWidth = 1000;
constexpr int kMainMinimumHeight = 600;

/// Lets the pages of fixed size (Welcome, Settings) scroll where the window is lower than
/// they are, and gives the window its smallest size.
void fitSmallScreens(QMainWindow& window, Ui::TFormMain& ui);

/// Moves the content of `page` (a widget with a box layout) into a scroll area that fills
/// it, keeping the layout's margins, spacing, stretches and alignments.
void scrollPageContent(QWidget* page);
