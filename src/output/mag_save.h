// The MAG save through the outside saver.
#pragma once

#include <string_view>

void saveAsMag(std::string_view picturePath);
