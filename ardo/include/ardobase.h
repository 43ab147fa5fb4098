// The framework's public API in one include.
#pragma once

#include "ardo/accessors.h"
#include "ardo/array_attributes.h"
#include "ardo/char_string.h"
#include "ardo/copier.h"
#include "ardo/data_network.h"
#include "ardo/exception.h"
#include "ardo/meta_depository.h"
#include "ardo/nonpersistent_store.h"
#include "ardo/object_handle.h"
#include "ardo/object_implementation.h"
#include "ardo/project.h"
#include "ardo/schema_generators.h"
#include "ardo/text.h"
#include "ardo/uml.h"
#include "ardo/umlext.h"
