#include "OrvaneResources.h"

#include "OrvaneResourcesDir.h"

namespace orvane {

const std::filesystem::path& resourcesDirectory() {
    static const std::filesystem::path dir = ORVANE_RESOURCES_DIR;
    return dir;
}

} // namespace orvane
