#pragma once
// The depths a framework bitmap can have: the one its file gave, or the one it was
// converted to.

enum class TPixelFormat {
  pfDevice,
  pf1bit,
  pf4bit,
  pf8bit,
  pf15bit,
  pf16bit,
  pf24bit,
  pf32bit,
  pfCustom
};
