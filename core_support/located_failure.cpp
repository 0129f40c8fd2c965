/*
 * Builds the located exception and rethrows the one in flight wrapped in it. A LocatedFailure
 * passes through untouched, so the innermost location wins over any outer one.
 */
#include <core_support/located_failure.hpp>

namespace orvane
{
    namespace internal
    {
        LocatedFailure::LocatedFailure( const std::exception& cause,
            const uuid& mesh_id,
            std::optional< Point< 3 > > where )
            : OpenOrvaneException{ OpenOrvaneException::no_stack, cause.what() },
              mesh( mesh_id ),
              point( std::move( where ) )
        {
        }

        LocatedFailure::~LocatedFailure() = default;

        void rethrow_located( const uuid& mesh, std::optional< Point< 3 > > point )
        {
            try
            {
                // Rethrows the current exception so the catch clauses below can sort it by type;
                // with no exception in flight this calls std::terminate.
                throw;
            }
            catch( const LocatedFailure& )
            {
                // The innermost location is the most precise one.
                throw;
            }
            catch( const OpenOrvaneException& error )
            {
                std::throw_with_nested( LocatedFailure{ error, mesh, std::move( point ) } );
            }
        }
    } // namespace internal
} // namespace orvane
