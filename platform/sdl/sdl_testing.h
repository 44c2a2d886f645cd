// Test hooks of the SDL event hub.
#pragma once

// Forces headless mode (must be called before SDL video starts to take full effect).
void Win32TestForceHeadless(bool headless);
