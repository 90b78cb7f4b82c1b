// The research tree and the unit constructor in the running program: their
// openers in the in-game services (each behind its permission test).
#pragma once

void InstallResearchDialogs();
