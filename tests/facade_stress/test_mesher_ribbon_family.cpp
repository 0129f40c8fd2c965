/*
 * Runs the public Mesher from end to end on a seed-numbered family of generated scenes. The checks
 * start with the input scene itself, which must have no defects, so that any later defect comes
 * from the run. Each run must then either return a model with no surface defect that is a
 * conformal BRep, or throw; a throw fails the test too, after its message has been checked for a
 * surface name. At the end, counts and triangle quality over all seeds are printed.
 */
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/logger.hpp>

#include <facade/mesher.hpp>
#include <facade/orvane_tamsel_library.hpp>

#include <tests/support/brep_modifier_checks.hpp>
#include <tests/support/ribbon_scenes.hpp>

// Seeded faulted horizons with narrow ribbons and grazing contacts, meshed
// from end to end: every run either returns a conformal model without
// crossing surfaces or fails with an exception naming them; never crossing
// surfaces reported as success.

namespace
{
    // The environment variable ORVANE_RIBBON_SEEDS sets the number of seeds. Without it, sanitized
    // builds run 6 seeds and other builds run 60.
    std::uint32_t nb_seeds()
    {
        if( const auto* value = std::getenv( "ORVANE_RIBBON_SEEDS" ) )
        {
            // std::stoul throws on a value that does not start with a number, so a bad setting
            // stops the test instead of running zero seeds.
            return static_cast< std::uint32_t >( std::stoul( value ) );
        }
#ifdef ORVANE_SANITIZED
        return 6;
#else
        return 60;
#endif
    }

    TEST( MesherRibbonFamily, SeededScenesNeverReturnCrossingSurfaces )
    {
        orvane_tamsel::OrvaneTamselLibrary::initialize();
        // Only errors are logged, so many runs do not flood the output.
        orvane::Logger::set_level( orvane::Logger::Level::error );
        std::uint32_t nb_failures{ 0 };
        std::uint32_t nb_crossing_models{ 0 };
        orvane::test::SurfaceQuality quality;
        const auto count = nb_seeds();
        for( std::uint32_t seed = 0; seed < count; seed++ )
        {
            // Every failure in this iteration prints the seed, so the failing scene can be rebuilt
            // on its own.
            SCOPED_TRACE( seed );
            const auto scene = orvane::test::ribbon_family_scene( seed, 100. );
            // ASSERT ends the whole test on a bad input scene instead of blaming the mesher for
            // it.
            ASSERT_EQ( orvane::test::surface_defects( orvane::test::scene_meshes( scene ) ).total(),
                0 );
            orvane_tamsel::Mesher mesher{ scene.box };
            for( const auto& surface : scene.surfaces )
            {
                mesher.add_surface( *surface );
            }
            try
            {
                const auto [model, mapping] =
                    mesher.build_and_mesh( orvane_tamsel::MesherOptions{ scene.metric } );
                const auto defects = orvane::test::surface_defects( model );
                EXPECT_EQ( defects.total(), 0 )
                    << "crossing " << defects.nb_crossing_pairs << ", duplicated "
                    << defects.nb_duplicated_triangles << ", collapsed "
                    << defects.nb_collapsed_triangles;
                EXPECT_TRUE( orvane::test::is_conformal_brep( model ) );
                // Counted even after the EXPECT above has failed, so the summary shows how many
                // seeds went wrong.
                nb_crossing_models += defects.total() > 0 ? 1 : 0;
                // Quality is added only for runs that succeeded.
                quality.add( orvane::test::surface_quality( model, scene.metric ) );
            }
            catch( const orvane::OpenOrvaneException& error )
            {
                // A refusal must name the crossing surfaces; none is expected
                // in this family, where the repairs succeed.
                nb_failures++;
                const std::string message = error.what();
                EXPECT_NE( message.find( "Surface " ), std::string::npos ) << message;
                // Any refusal fails the test, even one whose message names a surface.
                ADD_FAILURE() << "refused: " << message;
            }
        }
        // max(..., 1u) keeps the averages from dividing by zero when no run added any triangle or
        // edge; the mean then prints as 0.
        std::cout << "[ribbon family] " << count << " seeds, " << nb_failures
                  << " refused, " << nb_crossing_models << " with crossings; mean 2r/R "
                  << quality.radius_ratio_sum / std::max( quality.nb_triangles, 1u )
                  << ", edges in [L/sqrt2, L sqrt2] "
                  << double( quality.nb_edges_in_range ) / std::max( quality.nb_edges, 1u )
                  << ", minimum angle " << quality.min_angle << std::endl;
    }
} // namespace
