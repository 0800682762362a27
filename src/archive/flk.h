// .FLK archives: a 512-byte directory of 32 entries, then the members.
#pragma once

#include <cstdint>
#include <string_view>

int walkArchive(std::string_view archivePath, std::string_view extractPrefix);
