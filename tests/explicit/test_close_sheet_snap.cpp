/*
 * Tests that snap_close_sheets moves a surface vertex lying just off another surface down onto it.
 * Each case builds a flat unit square at z = 0 and a triangle standing through it, whose apex sits
 * at a chosen height above the square's point (0.7, 0.5, 0). It runs find_conflicts first, because
 * the snap works on the conflict graph, then snaps. It then checks the returned count, where the
 * apex ended up, and that the square kept its heights.
 */
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <openorvane/geometry/distance.hpp>
#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>

#include <explicit/close_sheet_snap.hpp>
#include <explicit/conflict_finder.hpp>
#include <explicit/conflict_graph.hpp>
#include <explicit/explicit_brep_library.hpp>

#include <tests/explicit/explicit_scenes.hpp>
#include <tests/support/conformal_meshes.hpp>

namespace orvane
{
    namespace
    {
        Point< 3 > p( double x, double y, double z )
        {
            return Point< 3 >{ { x, y, z } };
        }

        class CloseSheetSnapTest : public ::testing::Test
        {
        protected:
            void SetUp() override
            {
                ExplicitBRepLibrary::initialize();
            }
        };

        TEST_F( CloseSheetSnapTest, MovesOntoTheOtherSurfaceOnlyVerticesJustOverTheTolerance )
        {
            // A square crossed by a triangle whose apex hovers above it: the
            // apex goes down onto the square when it is farther than 1e-6
            // and no farther than the snap distance. A curve through the
            // apex holds it where it is.
            const Point< 3 > below{ p( 0.7, 0.5, 0 ) };
            // Apex height above the square, whether a curve passes through the apex, and whether
            // the apex is expected to move.
            struct Case
            {
                double height;
                bool on_curve;
                bool moved;
            };
            // The heights trace the window. 0.5e-6 is already within tolerance and stays. 1.5e-6
            // and 3.9e-6 move. 4.5e-6 is past the snap distance and stays. 1.5e-6 on a curve
            // stays, because the curve holds the apex.
            for( const auto& [height, on_curve, moved] :
                { Case{ 0.5e-6, false, false }, Case{ 1.5e-6, false, true },
                    Case{ 3.9e-6, false, true }, Case{ 4.5e-6, false, false },
                    Case{ 1.5e-6, true, false } } )
            {
                SCOPED_TRACE( testing::Message() << height << ( on_curve ? " on a curve" : "" ) );
                const auto square = test::rectangle( 0, 0, 1, 1, 0, 1 );
                const auto apex = p( 0.7, 0.5, height );
                const auto triangle = test::triangles_surface(
                    { { p( 0.2, 0.2, -0.5 ), p( 0.2, 0.8, -0.5 ), apex } } );
                // The curve is built in every case but is listed in the meshes only when on_curve
                // is set.
                const auto curve = test::curve( { apex, p( 0.7, 0.5, 1 ) } );
                internal::ModelerMeshes meshes;
                meshes.surfaces = { square.get(), triangle.get() };
                if( on_curve )
                {
                    meshes.curves = { curve.get() };
                }
                // The triangle runs from z = -0.5 up past the square, so it crosses it at every
                // height and a graph must come back before snapping.
                const auto graph = internal::find_conflicts( meshes );
                ASSERT_TRUE( graph );
                // The count is 1 when the single apex moves and 0 otherwise.
                EXPECT_EQ( internal::snap_close_sheets( meshes, **graph ), moved ? 1u : 0u );
                // Exact zero: a moved apex must land on (0.7, 0.5, 0) itself, and an unmoved one
                // must keep its original coordinates bit for bit.
                EXPECT_EQ( point_point_distance( triangle->point( 2 ), moved ? below : apex ), 0. );
                // Only the triangle's vertex may move; every square vertex must stay at height 0.
                for( index_t v = 0; v < square->nb_vertices(); v++ )
                {
                    EXPECT_EQ( square->point( v ).value( 2 ), 0. );
                }
            }
        }
    } // namespace
} // namespace orvane
