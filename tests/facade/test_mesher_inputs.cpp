#include <facade/mesher.hpp>

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/identifier.hpp>
#include <openorvane/basic/logger.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>

#include <explicit/problematic_elements.hpp>
#include <facade/orvane_tamsel_library.hpp>

#include <tests/support/conformal_meshes.hpp>

namespace
{
    using orvane::Logger;
    using orvane::LoggerCapture;
    using orvane::Point;
    using orvane::Vector;

    class MesherInputsTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            orvane_tamsel::OrvaneTamselLibrary::initialize();
        }
    };

    orvane::BoundingBox< 3 > box()
    {
        orvane::BoundingBox< 3 > result;
        result.add_point( Point< 3 >{ { -1., -1., -1. } } );
        result.add_point( Point< 3 >{ { 3., 3., 3. } } );
        return result;
    }

    template < typename Mesh >
    Mesh named( Mesh mesh, std::string_view name )
    {
        orvane::IdentifierBuilder{ *mesh }.set_name( name );
        return mesh;
    }

    /// How messages name a host's surface.
    std::string naming( const orvane::TriangulatedSurface< 3 >& surface )
    {
        return "Surface \"" + std::string{ surface.name() } + "\" ("
               + surface.id().string() + ")";
    }

    std::string message_of( const std::function< void() >& run )
    {
        try
        {
            run();
        }
        catch( const std::exception& error )
        {
            return error.what();
        }
        return "no exception";
    }

    bool contains( const std::string& text, const std::string& part )
    {
        return text.find( part ) != std::string::npos;
    }

    TEST_F( MesherInputsTest, SurfaceWithoutTrianglesIsLeftOutWithAWarning )
    {
        orvane_tamsel::Mesher mesher{ box() };
        const auto square = named( orvane::test::rectangle( 0, 0, 1, 1, 0, 2 ), "square" );
        const auto empty = named( orvane::test::TriangleSoup{}.mesh(), "nothing" );
        mesher.add_surface( *square );
        mesher.add_surface( *empty );
        const LoggerCapture capture;
        auto [model, mapping] = mesher.build_and_mesh( orvane_tamsel::MesherOptions{ 0.3 } );
        const auto& surfaces =
            mapping.at( orvane::Surface< 3 >::component_type_static() );
        EXPECT_TRUE( surfaces.has_mapping_input( square->id() ) );
        EXPECT_FALSE( surfaces.has_mapping_input( empty->id() ) );
        EXPECT_EQ( capture.count( Logger::Level::warn,
                       "[Mesher::build_and_mesh] " + naming( *empty )
                           + " has no triangle: it is left out of the model and of "
                             "the mapping" ),
            1u );
    }

    TEST_F( MesherInputsTest, SurfaceOfFlatTrianglesOnlyIsRefusedWhenAdded )
    {
        struct Case
        {
            const char* name;
            std::vector< std::array< Point< 3 >, 3 > > triangles;
            bool refused;
        };
        const Point< 3 > a{ { 0.2, 0.5, -0.5 } };
        const Point< 3 > b{ { 0.8, 0.5, 0.5 } };
        const std::vector< Case > cases{
            // One flat triangle crossing the plane of the square below.
            { "needle across the plane", { { a, b, Point< 3 >{ { 0.5, 0.5, 0. } } } }, true },
            { "cap across the plane",
                { { a, b, Point< 3 >{ { 0.5, 0.5 + 5e-7, 0. } } } }, true },
            { "flat next to a sound triangle",
                { { a, b, Point< 3 >{ { 0.5, 0.5, 0. } } },
                    { a, b, Point< 3 >{ { 0.5, 0.9, 0. } } } },
                false },
            { "thin but above the tolerance",
                { { a, b, Point< 3 >{ { 0.5, 0.5 + 1e-5, 0. } } } }, false },
        };
        for( const auto& test_case : cases )
        {
            SCOPED_TRACE( test_case.name );
            orvane::test::TriangleSoup soup;
            for( const auto& triangle : test_case.triangles )
            {
                soup.triangles.push_back( { soup.point( triangle[0] ),
                    soup.point( triangle[1] ), soup.point( triangle[2] ) } );
            }
            const auto surface = named( soup.mesh(), "sliver" );
            orvane_tamsel::Mesher mesher{ box() };
            mesher.add_surface( *orvane::test::rectangle( 0, 0, 1, 1, 0, 2 ) );
            const auto message = message_of( [&] { mesher.add_surface( *surface ); } );
            if( !test_case.refused )
            {
                EXPECT_EQ( message, "no exception" );
                continue;
            }
            EXPECT_TRUE( contains( message, "[Mesher::add_surface] " + naming( *surface ) ) )
                << message;
            EXPECT_TRUE( contains( message, "every triangle is flat" ) ) << message;
            EXPECT_TRUE( contains( message, " near (" ) ) << message;
            // Nothing was stored: the surface can be added once fixed, and
            // the run goes on with the square alone.
            const auto [model, mapping] =
                mesher.build_and_mesh( orvane_tamsel::MesherOptions{ 0.3 } );
            EXPECT_EQ( mapping.at( orvane::Surface< 3 >::component_type_static() ).size_in(),
                1u );
        }
    }

    TEST_F( MesherInputsTest, HorizonOfCellsAtTheToleranceIsRefusedNotLost )
    {
        // A horizon 1e-5 wide in cells of 1e-6: every triangle is flat, and
        // explicit modeling would have deleted them all, leaving an empty
        // model. It is refused when added, by name.
        orvane_tamsel::Mesher mesher{ box() };
        const auto horizon =
            named( orvane::test::rectangle( 0, 0, 1e-5, 1e-5, 0.5e-5, 10 ), "horizon" );
        const auto message = message_of( [&] { mesher.add_surface( *horizon ); } );
        EXPECT_TRUE( contains( message, naming( *horizon ) + " cannot be meshed" ) )
            << message;
    }

    TEST_F( MesherInputsTest, RunWhoseOutputWouldBeTooLargeIsRefusedFirst )
    {
        // A unit square at a metric of 1.2e-4 would make some 3e8
        // triangles. Crossing surfaces show that no stage ran before.
        orvane_tamsel::Mesher mesher{ box() };
        mesher.add_surface( *orvane::test::rectangle( 0, 0, 1, 1, 0.5, 2 ) );
        orvane::test::TriangleSoup soup;
        soup.add_grid( Point< 3 >{ { 0.25, 0.3, 0. } }, Vector< 3 >{ { 0.5, 0.1, 0. } },
            Vector< 3 >{ { 0., 0., 1. } }, 1 );
        mesher.add_surface( *soup.mesh() );
        const LoggerCapture capture;
        const auto message = message_of(
            [&] { mesher.build_and_mesh( orvane_tamsel::MesherOptions{ 1.2e-4 } ); } );
        EXPECT_EQ( message.rfind( "[Mesher::build_and_mesh] The output would have about 4.8", 0 ),
            0u )
            << message;
        EXPECT_TRUE( contains( message, "e+08 triangles (input area 1.5" ) ) << message;
        EXPECT_TRUE( contains( message, "metric 0.00012" ) ) << message;
        EXPECT_TRUE( contains( message, "more than the bound of 1e+08 triangles" ) )
            << message;
        for( const auto& logged : capture.messages() )
        {
            EXPECT_FALSE( contains( logged.text, "BRepExplicitModeler" ) ) << logged.text;
        }
    }

    /// A horizon and a fault that share a needle from (0, 0, 0) to the
    /// short side from (1, 0, 0) to (1, width, 0): the horizon spreads
    /// around it, the fault rises from its side through (0, 0, 0) and
    /// (1, width, 0). The needle becomes a surface of the model between two
    /// lines with the same end corners.
    std::array< std::unique_ptr< orvane::TriangulatedSurface< 3 > >, 2 > shared_needle(
        double width )
    {
        const Point< 3 > p0{ { 0., 0., 0. } };
        const Point< 3 > p1{ { 1., 0., 0. } };
        const Point< 3 > p2{ { 1., width, 0. } };
        const Point< 3 > low{ { 0.5, -1., 0. } };
        const Point< 3 > right{ { 2., 0.5, 0. } };
        const Point< 3 > high{ { 0.5, 1., 0. } };
        const Point< 3 > top{ { 0.5, 0.5, 1. } };
        const auto surface = []( const std::vector< std::array< Point< 3 >, 3 > >& triangles ) {
            orvane::test::TriangleSoup soup;
            for( const auto& triangle : triangles )
            {
                soup.triangles.push_back( { soup.point( triangle[0] ),
                    soup.point( triangle[1] ), soup.point( triangle[2] ) } );
            }
            return soup.mesh();
        };
        return { surface( { { p0, p1, p2 }, { p0, low, p1 }, { p1, low, right },
                     { p1, right, p2 }, { p2, right, high }, { p0, p2, high } } ),
            surface( { { p0, p1, p2 }, { p0, p2, top } } ) };
    }

    TEST_F( MesherInputsTest, SurfacesSharingAStripThinnerThanTheToleranceFailTyped )
    {
        // A needle 1.5e-6 wide: any remeshing of its two lines flattens it
        // to nothing. The run fails at the end of explicit modeling with
        // the typed remaining-elements failure, which lists the needle,
        // rather than meshing a surface into nothing.
        const auto [horizon, fault] = shared_needle( 1.5e-6 );
        orvane_tamsel::Mesher mesher{ box() };
        mesher.add_surface( *horizon );
        mesher.add_surface( *fault );
        try
        {
            mesher.build_and_mesh( orvane_tamsel::MesherOptions{ 0.5 } );
            ADD_FAILURE() << "the thin strip was meshed";
        }
        catch( const orvane::BRepExplicitModelerRemainingException& error )
        {
            // Both inputs hold the needle: it is listed once for each.
            ASSERT_EQ( error.remaining.surfaces.size(), 1u );
            const auto& [strip, polygons] = *error.remaining.surfaces.begin();
            ASSERT_TRUE( error.brep.has_surface( strip ) );
            EXPECT_EQ( error.brep.surface( strip ).mesh().nb_polygons(), 1u );
            EXPECT_EQ( polygons, ( std::vector< orvane::index_t >{ 0, 0 } ) );
            const std::string message{ error.what() };
            for( const auto* surface : { horizon.get(), fault.get() } )
            {
                EXPECT_TRUE( contains( message, naming( *surface ) ) ) << message;
            }
        }
        catch( const std::exception& error )
        {
            ADD_FAILURE() << "untyped failure: " << error.what();
        }
    }

    TEST_F( MesherInputsTest, SurfacesSharingANarrowStripAboveTheToleranceMesh )
    {
        // The same needle 0.05 wide is an overlap the remeshing keeps: a
        // surface of the model that both inputs lead to.
        const auto [horizon, fault] = shared_needle( 0.05 );
        orvane_tamsel::Mesher mesher{ box() };
        mesher.add_surface( *horizon );
        mesher.add_surface( *fault );
        const auto [model, mapping] =
            mesher.build_and_mesh( orvane_tamsel::MesherOptions{ 0.5 } );
        const auto& surfaces = mapping.at( orvane::Surface< 3 >::component_type_static() );
        const auto& from_horizon = surfaces.in2out( horizon->id() );
        std::size_t shared{ 0 };
        for( const auto& output : surfaces.in2out( fault->id() ) )
        {
            EXPECT_GT( model.surface( output ).mesh().nb_polygons(), 0u );
            if( std::find( from_horizon.begin(), from_horizon.end(), output )
                != from_horizon.end() )
            {
                ++shared;
            }
        }
        EXPECT_EQ( shared, 1u );
    }
} // namespace
