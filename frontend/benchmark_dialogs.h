// The benchmark's dialogs in the program's window: the configuration
// (15587) that "-benchmarkconfig" opens as the first page, the pixel-shader
// test's results (118) and the run's results with their graphs (15588),
// shown when a configured run ends.
#pragma once

#include <cstdint>

class CInterfaceWindow;
class CWString;

// The configuration page; null when its template cannot be built.
CInterfaceWindow* OpenBenchmarkConfigDialog();
// The shader test's results page with the test's text.
CInterfaceWindow* OpenShaderTestResultsDialog(const CWString& text);
// Once a configured run's results are pending and its game has ended, the
// results page (which takes the results and appends the run's entry); its
// Close ends the program. Called every frame.
void BenchmarkDialogsFrame();
