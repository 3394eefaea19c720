// -cc, -uc and -ut: a default configuration, and the legacy text setup files
// converted into the binary setup files. Each returns the exit status: 0, or
// 7 after a failure (a backup made in the same run is put back first).
#pragma once

int create_default_config(bool readout_only);
int convert_config_text(bool config_only);
int convert_tool_text();
int convert_offset_text();
