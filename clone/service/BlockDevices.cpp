#include "clone/service/BlockDevices.h"

#include <filesystem>
#include <fstream>

namespace qvclone::service {

namespace {

constexpr uint64_t kSectorBytes = 512;

bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

} // namespace

BlockDevices::BlockDevices(VolumeSources sources)
    : sources_(std::move(sources))
{
}

std::vector<std::string> BlockDevices::names() const
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(sources_.sysBlockDir, error))
        names.push_back(entry.path().filename().string());
    return names;
}

std::string BlockDevices::attribute(const std::string& name, const char* file) const
{
    if (!isPlainName(name))
        return {};
    std::ifstream in(sources_.sysBlockDir + "/" + name + "/" + file);
    std::string value;
    std::getline(in, value);
    return value;
}

std::string BlockDevices::deviceNumber(const std::string& name) const
{
    return attribute(name, "dev");
}

std::optional<std::string> BlockDevices::nameOfDevice(const std::string& deviceNumber) const
{
    if (deviceNumber.empty())
        return std::nullopt;
    for (const auto& name : names()) {
        if (this->deviceNumber(name) == deviceNumber)
            return name;
    }
    return std::nullopt;
}

bool BlockDevices::exists(const std::string& name) const
{
    return !deviceNumber(name).empty();
}

bool BlockDevices::isPartition(const std::string& name) const
{
    return !attribute(name, "partition").empty();
}

// A partition's sysfs folder sits inside its disk's folder.
std::string BlockDevices::wholeDisk(const std::string& name) const
{
    if (!isPartition(name))
        return name;
    std::error_code error;
    const auto real = std::filesystem::canonical(sources_.sysBlockDir + "/" + name, error);
    if (error)
        return name;
    return real.parent_path().filename().string();
}

uint64_t BlockDevices::sizeBytes(const std::string& name) const
{
    const std::string sectors = attribute(name, "size");
    if (sectors.empty())
        return 0;
    try {
        return std::stoull(sectors) * kSectorBytes;
    } catch (const std::exception&) {
        return 0;
    }
}

bool BlockDevices::isReadOnly(const std::string& name) const
{
    return attribute(name, "ro") == "1";
}

std::string BlockDevices::devicePath(const std::string& name) const
{
    return sources_.devDir + "/" + name;
}

} // namespace qvclone::service
