#pragma once

// The library is compiled with hidden visibility: only what carries this mark
// is reachable from a host program. Types whose objects a host may hold or
// catch (the façade's, and the exceptions that leave it) carry it on the
// class, so that their type_info and virtual table are exported once from
// the shared library and compare equal in the host.
#define ORVANE_TAMSEL_API __attribute__( ( visibility( "default" ) ) )
