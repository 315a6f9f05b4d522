#pragma once
// Whether a start-up of the picture operations is in force.

bool GdiplusRunning() noexcept;
