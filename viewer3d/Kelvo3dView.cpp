#include "kelvo/Kelvo3dView.h"

extern "C" {
int Show3DPlot(void) { return -1; }
int Close3DPlot(void) { return -1; }
}
