#include "Utils/FileUtils.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Input/FileReader.h"

namespace FileUtils {

std::vector<std::uint8_t> readFileBytes(std::string_view path)
{
    DalvLib::Input::FileReader reader(path);
    if (const DalvLib::Result status = reader.lastError(); !status.isSuccess())
        throw DalvLib::ErrorValue(status);
    if (!reader.isOpen())
        DALV_THROW(FILE_IO_ERROR, "Could not open '" << path << "'.");
    const std::int64_t size = reader.size();
    if (size < 0 || static_cast<std::uint64_t>(size) > kMaxReadFileBytes)
        DALV_THROW(FILE_IO_ERROR, "'" << path << "' is too large to read: " << size << " bytes (at most "
                                      << kMaxReadFileBytes << ").");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size), 0);
    if (!bytes.empty())
        reader.read(bytes.data(), bytes.size());
    if (const DalvLib::Result status = reader.lastError(); !status.isSuccess())
        throw DalvLib::ErrorValue(status);
    if (reader.gcount() != size)
        DALV_THROW(FILE_IO_ERROR, "'" << path << "' changed while it was read: " << reader.gcount() << " of "
                                      << size << " bytes.");
    return bytes;
}

} // namespace FileUtils
