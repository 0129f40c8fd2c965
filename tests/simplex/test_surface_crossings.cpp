#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <openorvane/basic/exception.hpp>
#include <openorvane/model/brep_builder.hpp>

#include <simplex/surface_crossings.hpp>

#include <tests/support/brep_fixtures.hpp>

namespace
{
    using namespace orvane;
    using namespace orvane::test;

    Point< 3 > point( double x, double y, double z )
    {
        return Point< 3 >{ { x, y, z } };
    }

    /// Adds a one-triangle surface on new unique vertices.
    uuid add_triangle( BRep& model, const std::vector< Point< 3 > >& points )
    {
        const auto first = model.nb_unique_vertices();
        BRepBuilder{ model }.create_unique_vertices( 3 );
        return add_linked_surface( model, points, { { 0, 1, 2 } }, { first, first + 1, first + 2 } );
    }

    bool names( const internal::SurfaceCrossing& crossing, const uuid& a, const uuid& b )
    {
        return ( crossing.first == a && crossing.second == b )
               || ( crossing.first == b && crossing.second == a );
    }

    TEST( SurfaceCrossings, SurfacesMeetingOnlyAlongTheirLineDoNotCross )
    {
        const auto scene = two_surfaces_sharing_a_line();
        EXPECT_TRUE( internal::find_surface_crossings( scene.model ).empty() );
        EXPECT_TRUE( internal::find_surface_crossings( BRep{} ).empty() );
    }

    TEST( SurfaceCrossings, CrossingDuplicatedAndCollapsedTrianglesAreListed )
    {
        struct Case
        {
            const char* name;
            std::vector< Point< 3 > > triangle;
            bool with_surface0;
        };
        for( const auto& test_case : {
                 // Pierces surface0's first triangle from below.
                 Case{ "crossing", { point( 0.3, 0.2, -0.5 ), point( 0.35, 0.3, 0.5 ),
                                       point( 0.3, 0.4, -0.5 ) },
                     true },
                 // Touches surface0 at a point of its inside only.
                 Case{ "touching", { point( 0.4, 0.3, 0 ), point( 0.4, 0.2, 0.5 ),
                                       point( 0.45, 0.4, 0.5 ) },
                     true },
                 // Surface0's first triangle held a second time, on copies
                 // of its vertices.
                 Case{ "duplicated", { point( 0, 0, 0 ), point( 0.5, 0, 0 ), point( 0.5, 1, 0 ) },
                     true },
                 // Two vertices 1e-7 apart: the triangle collapses.
                 Case{ "collapsed", { point( 3, 3, 3 ), point( 3, 3, 3 + 1e-7 ),
                                        point( 4, 3, 3 ) },
                     false },
             } )
        {
            SCOPED_TRACE( test_case.name );
            auto scene = two_surfaces_sharing_a_line();
            const auto added = add_triangle( scene.model, test_case.triangle );
            const auto crossings = internal::find_surface_crossings( scene.model );
            ASSERT_FALSE( crossings.empty() );
            const auto other = test_case.with_surface0 ? scene.surface0 : added;
            EXPECT_TRUE( names( crossings.front(), added, other ) );
            const auto text = internal::describe_surface_crossings( crossings );
            EXPECT_NE( text.find( "Surface " + added.string() ), std::string::npos ) << text;
        }
    }

    TEST( SurfaceCrossings, CrossingOutputIsRemeshedOnceThenRefused )
    {
        auto crossing = two_surfaces_sharing_a_line();
        const auto added = add_triangle( crossing.model,
            { point( 0.3, 0.2, -0.5 ), point( 0.35, 0.3, 0.5 ), point( 0.3, 0.4, -0.5 ) } );
        const auto crossings = internal::find_surface_crossings( crossing.model );
        ASSERT_FALSE( crossings.empty() );
        using Result = std::tuple< BRep, int >;

        // A repaired run without crossing is returned as it is.
        int nb_runs{ 0 };
        const auto repaired = internal::remesh_crossing_surfaces( crossings, [&] {
            nb_runs++;
            return Result{ two_surfaces_sharing_a_line().model, 7 };
        } );
        EXPECT_EQ( nb_runs, 1 );
        EXPECT_EQ( std::get< 1 >( repaired ), 7 );

        // A repaired run that still crosses, or that fails, is refused with
        // the surfaces of a crossing.
        const auto expect_refusal = [&]( const auto& run, const std::string& expected ) {
            try
            {
                std::ignore = internal::remesh_crossing_surfaces( crossings, run );
                ADD_FAILURE() << "no exception";
            }
            catch( const OpenOrvaneException& error )
            {
                const std::string message = error.what();
                EXPECT_EQ( message.rfind( "[Mesher::build_and_mesh] The remeshed surfaces "
                                          "cross: ",
                               0 ),
                    0 )
                    << message;
                EXPECT_NE( message.find( added.string() ), std::string::npos ) << message;
                EXPECT_NE( message.find( crossing.surface0.string() ), std::string::npos )
                    << message;
                EXPECT_NE( message.find( expected ), std::string::npos ) << message;
            }
        };
        expect_refusal(
            [&] {
                return Result{ std::move( crossing.model ), 0 };
            },
            "even after the line and surface repairs" );
        expect_refusal(
            []() -> Result {
                throw OpenOrvaneException{ "[Repair] gave up" };
            },
            "the line and surface repairs failed: [Repair] gave up" );
    }
} // namespace
