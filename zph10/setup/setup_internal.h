// Shared by the setup-file units only.
#pragma once

#include "zph10/base/messages.h"

// Translated operator text of a message key or English text.
#define SETUP_TR(key) get_translated_msg((key), __FILE__, __LINE__)
