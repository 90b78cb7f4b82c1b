// The research tree and the unit constructor in the running program: their
// openers in the in-game services (each behind its permission test) and the
// console command that operates a control of an open dialog in scripted runs.
#pragma once

void InstallResearchDialogs();
