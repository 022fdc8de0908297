#pragma once

// The core's plain value types and constants in one include.
#include <quenra/Color.h>
#include <quenra/Matrix.h>
#include <quenra/Ray.h>
#include <quenra/Vector.h>
