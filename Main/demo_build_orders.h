// The demo's building work: a second into the demo benchmark's game, each
// player with a build robot orders a power plant of its race near the robot
// (order 137); the robot drives there and places the construction site,
// which hatches into the power plant after its build time.
#pragma once

// Wraps the world's player step once; idempotent.
void InstallDemoBuildOrders();
