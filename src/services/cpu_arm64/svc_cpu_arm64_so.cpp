// The ARM64 service library: it is made of the support libraries linked in
// whole; its exports are defined by the modules that own them.
