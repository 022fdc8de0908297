// The host's own classes, registered in the class directory when the host starts.
#pragma once

// Idempotent; called by the Interface's constructor and by scene loading.
void RegisterBuiltinClasses();
