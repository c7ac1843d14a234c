// serveroutput_none.cpp: where the system has no sound server (Windows), SDL's output is the only one.
#include "device.h"

namespace zenthra::engine {

std::unique_ptr<OutputDevice> openServerOutput(Mixer &, OutputFormat, bool) { return nullptr; }

} // namespace zenthra::engine
