// The host's file system as the file selector sees it.
#pragma once

#include "host/dir_listing.h"

DirListing& host_dir_listing();
