#pragma once
// Behaviour shared by the program's file dialogs.

class QFileDialog;

/// Makes `dialog` close its name field's completion list whenever it finishes. Otherwise
/// a list still open when Enter accepts a typed path stays on screen over the window
/// below, holding the pointer: the next click only closes it and the window beneath
/// sees no pointer moves until Escape.
void closeCompletionListOnFinish(QFileDialog* dialog);
