// The research tree and the unit constructor in the running program: their
// openers in the in-game services (each behind its permission test) and the
// console command that operates a control of an open dialog in scripted runs.
#pragma once

void InstallResearchDialogs();

// The headless demo's designer lines: at fixed game ticks of the benchmark
// run, console lines design a tank with a cannon, a field kit and the
// firing option stepped and store it, then open the building upgrade
// dialog, pick its first building and close it again. Called once a tick.
void RunDemoDesignerLines();
