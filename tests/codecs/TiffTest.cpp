#include <gtest/gtest.h>

#include "CodecKit.h"
