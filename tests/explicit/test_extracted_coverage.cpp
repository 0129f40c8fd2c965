#include <gtest/gtest.h>

#include <mutex>

#include <explicit/brep_explicit_modeler.hpp>
#include <explicit/explicit_brep_library.hpp>
#include <explicit/zone_resolution.hpp>

#include <tests/explicit/piece_checks.hpp>
#include <tests/explicit/explicit_scenes.hpp>
#include <tests/support/crossing_scenes.hpp>

namespace orvane
{
    namespace
    {
        /// Meshes the scene's surfaces through the explicit modeler with a
        /// zone resolver that checks every piece it extracts against the
        /// input polygon it stands for, and returns the faults found.
        std::vector< std::string > coverage_faults_of_scene( const test::CrossingScene& scene )
        {
            BRepExplicitModeler modeler{ scene.box };
            for( const auto& surface : scene.surfaces )
            {
                modeler.add_triangulated_surface( *surface );
            }
            std::mutex mutex;
            std::vector< std::string > faults;
            modeler.set_zone_resolver( [&]( const internal::ModelerState& state,
                                           const internal::ProblematicElements& zone ) {
                auto resolution = internal::resolve_component( state, zone );
                const auto found = test::extracted_coverage_faults(
                    resolution.extracted, state.surfaces, resolution.left_over.surfaces );
                const std::lock_guard< std::mutex > lock{ mutex };
                faults.insert( faults.end(), found.begin(), found.end() );
                return resolution;
            } );
            modeler.build();
            return faults;
        }

        TEST( ExtractedCoverageTest, PiecesCoverTheirPolygonsExactly )
        {
            ExplicitBRepLibrary::initialize();
            // Seed 141 of the random planes: a polygon was inserted next to a
            // coplanar neighbour that was not, and its extracted piece held
            // triangles of the neighbour while leaving part of itself bare.
            for( const std::uint64_t seed : { 141 } )
            {
                const auto scene = test::crossing_scene( test::CrossingFamily::random_planes, seed );
                const auto faults = coverage_faults_of_scene( scene );
                EXPECT_TRUE( faults.empty() ) << scene.description << ": " << faults.size()
                                              << " faults, first: " << faults.front();
            }
        }
    } // namespace
} // namespace orvane
