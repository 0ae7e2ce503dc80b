#pragma once
// The hub's remote-support interface is declared with the remote-support client.
#include "client/remote/remote_support.h"
