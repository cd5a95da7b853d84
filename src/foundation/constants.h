// Numerical constants of the core, written once so that every formula reads
// the same double whichever math header a platform provides.
#ifndef CHORDMIX_FOUNDATION_CONSTANTS_H
#define CHORDMIX_FOUNDATION_CONSTANTS_H

// The nearest doubles to ln 2, ln pi and ln(2 pi).
constexpr double kLn2 = 0.69314718055994530941723212145818;
constexpr double kLnPi = 1.1447298858494001741434273513531;
constexpr double kLog2Pi = 1.8378770664093453;

#endif  // CHORDMIX_FOUNDATION_CONSTANTS_H
