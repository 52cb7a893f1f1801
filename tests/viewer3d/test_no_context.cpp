// A display without OpenGL: the window still opens and works, it only draws no relief.
// Runs as its own ctest entry with Qt's GL integration switched off.
#include "ViewerFixture.h"

#include "PlotimDialog.h"
#include "kelvo/Kelvo3dView.h"

#include <QAction>

#include <cstdlib>
#include <cstring>

namespace {

using NoGlContext = ViewerFixture;

TEST_F(NoGlContext, WindowOpensWithoutRelief) {
    const char* integration = std::getenv("QT_XCB_GL_INTEGRATION");
    if (!integration || std::strcmp(integration, "none") != 0) GTEST_SKIP() << "needs QT_XCB_GL_INTEGRATION=none";
    writePicture(uniformGrey(16, 16, 90));
    CPlotimDialog* dialog = openWindow();
    ASSERT_TRUE(dialog);
    settle();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->hasContext());
    EXPECT_EQ(dialog->view(), nullptr);
    EXPECT_TRUE(dialog->windowTitle().startsWith(QStringLiteral("Kelvo Explorer - 3D")));
    EXPECT_EQ(dialog->state().step, 2);
    EXPECT_FLOAT_EQ(dialog->state().zoom, 1.3f) << "defined values, not left over memory";
    dialog->action(CPlotimDialog::CmdIncreaseResolution)->trigger();
    EXPECT_EQ(dialog->state().step, 1);
    settle();
    EXPECT_EQ(Show3DPlot(), -1);
    EXPECT_EQ(Close3DPlot(), 0);
}

}  // namespace
