// Single and batch runs. Placeholder bodies until the runs land.
#include "MainForm.h"

void TFormMain::BtnEnh1_SingleClick(QObject*) {}
void TFormMain::BtnEnh1_BatchClick(QObject*) {}
