/*
 * Remeshes seeded bumpy height fields at three angles (1, 60 and 120 degrees) for every seed below
 * NB_SEEDS, and expects every remeshed model to report no problems. An exception fails only its
 * own seed and angle, and the loops go on.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include <openorvane/basic/exception.hpp>

#include <tests/simplex/surface/bumpy_remeshing.hpp>

namespace
{
#ifdef ORVANE_SANITIZED
    // Sanitized builds run 4 seeds per angle, 12 runs in all, against 180 otherwise.
    constexpr std::uint64_t NB_SEEDS = 4;
#else
    constexpr std::uint64_t NB_SEEDS = 60;
#endif
} // namespace

TEST( BumpySurfacesStress, seeded_height_fields_remesh_into_valid_models_without_crossings )
{
    for( const double angle : { 1., 60., 120. } )
    {
        for( std::uint64_t seed = 0; seed < NB_SEEDS; seed++ )
        {
            SCOPED_TRACE( "seed " + std::to_string( seed ) + ", angle "
                          + std::to_string( angle ) );
            try
            {
                const auto model = orvane::test::remesh_bumpy_surface( seed, angle );
                const auto problems = orvane::test::bumpy_surface_problems( model );
                // The streamed message is built only when the expectation fails, so front() is
                // read only when the list holds at least one problem.
                EXPECT_TRUE( problems.empty() ) << problems.size() << " problems, first: "
                                                << problems.front();
            }
            catch( const orvane::OpenOrvaneException& error )
            {
                ADD_FAILURE() << error.what();
            }
        }
    }
}
