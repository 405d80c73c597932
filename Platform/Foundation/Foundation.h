#pragma once

// Every value object. CFBase.h explains the conventions, and is enough for a header that only passes pointers.

#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFDate.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFNumber.h"
#include "Platform/Foundation/CFPropertyList.h"
#include "Platform/Foundation/CFSet.h"
#include "Platform/Foundation/CFString.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/Foundation/CFUUID.h"
