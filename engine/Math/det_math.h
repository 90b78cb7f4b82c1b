// Transcendental functions with the same result on every machine.
// Game logic and anything shared between network peers goes through these,
// never through <cmath>: they are SLEEF's portable scalar code paths, which
// give bit-identical results regardless of the host libm or CPU features.
#pragma once

namespace DetMath {

float Sin(float x);
float Cos(float x);
float Tan(float x);
float Atan2(float y, float x);
float Sqrt(float x);  // IEEE square root

double Sin(double x);
double Cos(double x);
double Tan(double x);
double Atan2(double y, double x);
double Sqrt(double x);

}  // namespace DetMath
