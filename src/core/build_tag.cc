// The build tag is made in this one translation unit so that every object of one build of
// the library carries the same text.
#include "core/base.h"

namespace {
constexpr char kBuildDate[] = __DATE__;
constexpr char kBuildTime[] = __TIME__;
constexpr char kBuildTag[] = "VOR" __DATE__ __TIME__;
}  // namespace

const char* VorBuildTag() { return kBuildTag; }
const char* VorBuildDate() { return kBuildDate; }
const char* VorBuildTime() { return kBuildTime; }
