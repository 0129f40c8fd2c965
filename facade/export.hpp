#pragma once

#include <core_support/export.hpp>
