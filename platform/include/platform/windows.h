// The platform as the subsystems see it. A Windows build would include the
// system headers here instead.
#pragma once

#include "platform/wintypes.h"
#include "platform/unknwn.h"
#include "platform/comptr.h"
#include "platform/oleauto.h"
#include "platform/oaidl.h"
#include "platform/combase.h"
#include "platform/registry.h"
#include "platform/kernel.h"
#include "platform/text.h"
#include "platform/message.h"
#include "platform/shlwapi.h"
