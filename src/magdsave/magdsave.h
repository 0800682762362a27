// magdsave: saves a rectangle of the machine's screen as a .MAG file.
#pragma once

int magdsaveMain(int argc, char** argv);
