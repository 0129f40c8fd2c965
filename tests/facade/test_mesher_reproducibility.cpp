#include <facade/mesher.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <unistd.h>

#include <oneapi/tbb/task_arena.h>

#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/mesh/point_set.hpp>
#include <openorvane/mesh/surface_mesh.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/model/brep.hpp>

#include <facade/orvane_tamsel_library.hpp>

#include <tests/support/conformal_meshes.hpp>
#include <tests/support/fresh_process.hpp>

// The output of a run must be a function of the input geometry and of the
// order in which the surfaces are added: the same scene, added through new
// surfaces (new uuids, hence other hash orders) or meshed on another number
// of threads or in another process, gives the same model to the last bit.

namespace
{
    using orvane::index_t;
    using orvane::Point;
    using orvane::TriangulatedSurface;
    using orvane::Vector;
    using orvane::test::TriangleSoup;

    using Surfaces = std::vector< std::unique_ptr< TriangulatedSurface< 3 > > >;

    struct Scene
    {
        std::string name;
        /// Makes new surfaces (with new uuids) at every call.
        std::function< Surfaces() > make;
        double metric;
    };

    void PrintTo( const Scene& scene, std::ostream* out )
    {
        *out << scene.name;
    }

    orvane::BoundingBox< 3 > box()
    {
        orvane::BoundingBox< 3 > result;
        result.add_point( Point< 3 >{ { -1., -1., -1. } } );
        result.add_point( Point< 3 >{ { 3., 3., 3. } } );
        return result;
    }

    /// Three triangles sharing one edge, in one surface.
    Surfaces three_triangle_fan()
    {
        TriangleSoup soup;
        const auto a = soup.point( Point< 3 >{ { 0., 0., 0. } } );
        const auto b = soup.point( Point< 3 >{ { 0., 1., 0. } } );
        const auto c = soup.point( Point< 3 >{ { 1., 0.5, 0. } } );
        const auto d = soup.point( Point< 3 >{ { -0.6, 0.4, 0.7 } } );
        const auto e = soup.point( Point< 3 >{ { -0.5, 0.6, -0.8 } } );
        soup.triangles = { { a, b, c }, { b, a, d }, { a, b, e } };
        Surfaces surfaces;
        surfaces.push_back( soup.mesh() );
        return surfaces;
    }

    /// A folded grid whose two halves face opposite ways.
    Surfaces inconsistently_oriented()
    {
        TriangleSoup soup;
        soup.add_grid( Point< 3 >{ { 0., 0., 0. } }, Vector< 3 >{ { 1., 0., 0. } },
            Vector< 3 >{ { 0., 1., 0. } }, 3 );
        const auto nb_flat = soup.triangles.size();
        soup.add_grid( Point< 3 >{ { 1., 0., 0. } }, Vector< 3 >{ { 0.6, 0., 0.6 } },
            Vector< 3 >{ { 0., 1., 0. } }, 3 );
        for( auto t = nb_flat; t < soup.triangles.size(); t++ )
        {
            std::swap( soup.triangles[t][1], soup.triangles[t][2] );
        }
        Surfaces surfaces;
        surfaces.push_back( soup.mesh() );
        return surfaces;
    }

    /// A horizon cut by a dipping fault.
    Surfaces horizon_and_fault()
    {
        Surfaces surfaces;
        surfaces.push_back( orvane::test::rectangle( 0, 0, 2, 2, 1., 8 ) );
        TriangleSoup fault;
        fault.add_grid( Point< 3 >{ { 0.6, -0.2, 0.2 } }, Vector< 3 >{ { 0., 2.4, 0. } },
            Vector< 3 >{ { 0.8, 0., 1.6 } }, 6 );
        surfaces.push_back( fault.mesh() );
        return surfaces;
    }

    /// A horizon cut by six dipping faults that do not meet: six conflict
    /// zones resolved side by side, then many components remeshed side by
    /// side (left out of the sanitized build for its cost).
    [[maybe_unused]] Surfaces horizon_and_six_faults()
    {
        Surfaces surfaces;
        surfaces.push_back( orvane::test::rectangle( 0, 0, 2, 2, 1., 12 ) );
        for( const index_t k : { 0, 1, 2, 3, 4, 5 } )
        {
            TriangleSoup fault;
            fault.add_grid( Point< 3 >{ { 0.2 + 0.3 * k, -0.2, 0.6 } },
                Vector< 3 >{ { 0., 2.4, 0. } }, Vector< 3 >{ { 0.1 + 0.01 * k, 0., 0.8 } }, 3 );
            surfaces.push_back( fault.mesh() );
        }
        return surfaces;
    }

    /// Six faces closing a cube: equal edges everywhere.
    Surfaces cube()
    {
        Surfaces surfaces;
        for( auto& face : orvane::test::cube_faces( 0., 1., 2 ) )
        {
            surfaces.push_back( std::move( face ) );
        }
        return surfaces;
    }

    std::vector< Scene > scenes()
    {
        // Metrics fine enough for the model split to meet many edges of
        // equal length.
        std::vector< Scene > result{ { "three-triangle fan", three_triangle_fan, 0.2 },
            { "inconsistent orientation", inconsistently_oriented, 0.05 },
            { "horizon and fault", horizon_and_fault, 0.05 }, { "cube", cube, 0.1 } };
#ifndef ORVANE_SANITIZED
        // Two minutes of CPU under the sanitizers: there the explicit
        // modeler's own test resolves several zones side by side instead.
        result.push_back( { "horizon and six faults", horizon_and_six_faults, 0.1 } );
#endif
        return result;
    }

    void write_point( std::ostream& out, const Point< 3 >& point )
    {
        char text[128];
        std::snprintf( text, sizeof( text ), "%a %a %a", point.value( 0 ), point.value( 1 ),
            point.value( 2 ) );
        out << text;
    }

    /// Every vertex of the mesh with its point and unique vertex.
    template < typename Component >
    void write_vertices( std::ostream& out, const orvane::BRep& model, const Component& component )
    {
        const auto& mesh = component.mesh();
        for( index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            out << " v";
            write_point( out, mesh.point( v ) );
            out << " u" << model.unique_vertex( { component.component_id(), v } ) << "\n";
        }
    }

    /// The whole model as text, components in model order, and the output
    /// surfaces of each input surface (in input order) as places in model
    /// order.
    std::string digest( const orvane_tamsel::MesherResult& result, const Surfaces& inputs )
    {
        const auto& [model, mapping] = result;
        std::ostringstream out;
        out << model.nb_corners() << " corners " << model.nb_lines() << " lines "
            << model.nb_surfaces() << " surfaces " << model.nb_blocks() << " blocks "
            << model.nb_unique_vertices() << " unique vertices\n";
        for( const auto& corner : model.corners() )
        {
            out << "corner\n";
            write_vertices( out, model, corner );
        }
        for( const auto& line : model.lines() )
        {
            out << "line\n";
            write_vertices( out, model, line );
            const auto& mesh = line.mesh();
            for( index_t e = 0; e < mesh.nb_edges(); e++ )
            {
                out << " e" << mesh.edge_vertex( { e, 0 } ) << " " << mesh.edge_vertex( { e, 1 } )
                    << "\n";
            }
        }
        std::vector< orvane::uuid > surface_order;
        for( const auto& surface : model.surfaces() )
        {
            surface_order.push_back( surface.id() );
            out << "surface\n";
            write_vertices( out, model, surface );
            const auto& mesh = surface.mesh();
            for( index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                out << " t";
                for( const auto vertex : mesh.polygon_vertices( p ) )
                {
                    out << " " << vertex;
                }
                out << "\n";
            }
        }
        for( const auto& block : model.blocks() )
        {
            out << "block " << block.mesh().nb_vertices() << " vertices\n";
        }
        // The component vertices of each unique vertex, in link order, each
        // component named by its kind and place in model order.
        const auto place = [&model]( const orvane::ComponentID& id ) {
            const auto in = [&id]( const auto& range ) {
                index_t position{ 0 };
                for( const auto& component : range )
                {
                    if( component.id() == id.id() )
                    {
                        break;
                    }
                    position++;
                }
                return position;
            };
            const auto& type = id.type();
            if( type == orvane::Corner< 3 >::component_type_static() )
            {
                return "c" + std::to_string( in( model.corners() ) );
            }
            if( type == orvane::Line< 3 >::component_type_static() )
            {
                return "l" + std::to_string( in( model.lines() ) );
            }
            if( type == orvane::Surface< 3 >::component_type_static() )
            {
                return "s" + std::to_string( in( model.surfaces() ) );
            }
            return "b" + std::to_string( in( model.blocks() ) );
        };
        for( index_t u = 0; u < model.nb_unique_vertices(); u++ )
        {
            out << "unique " << u << ":";
            for( const auto& component_vertex : model.component_mesh_vertices( u ) )
            {
                out << " " << place( component_vertex.component_id ) << "/"
                    << component_vertex.vertex;
            }
            out << "\n";
        }
        const auto& type = orvane::Surface< 3 >::component_type_static();
        for( index_t i = 0; i < inputs.size(); i++ )
        {
            out << "input " << i << " ->";
            if( mapping.has_mapping_type( type )
                && mapping.at( type ).has_mapping_input( inputs[i]->id() ) )
            {
                for( const auto& output : mapping.at( type ).in2out( inputs[i]->id() ) )
                {
                    out << " "
                        << std::find( surface_order.begin(), surface_order.end(), output )
                               - surface_order.begin();
                }
            }
            out << "\n";
        }
        return out.str();
    }

    /// Meshes new surfaces of the scene on a pool of the given number of
    /// threads.
    std::string mesh_scene( const Scene& scene, int nb_threads )
    {
        const auto inputs = scene.make();
        std::string result;
        tbb::task_arena arena{ nb_threads };
        arena.execute( [&] {
            orvane_tamsel::Mesher mesher{ box() };
            for( const auto& input : inputs )
            {
                mesher.add_surface( *input );
            }
            result = digest(
                mesher.build_and_mesh( orvane_tamsel::MesherOptions{ scene.metric } ), inputs );
        } );
        return result;
    }

    /// The scene's name with every character but letters and digits
    /// replaced by '_'.
    std::string identifier( const Scene& scene )
    {
        std::string name;
        for( const auto c : scene.name )
        {
            name += std::isalnum( static_cast< unsigned char >( c ) ) ? c : '_';
        }
        return name;
    }

    /// The first line where the texts differ, for a readable failure.
    std::string first_difference( const std::string& expected, const std::string& actual )
    {
        std::istringstream lhs{ expected };
        std::istringstream rhs{ actual };
        std::string left;
        std::string right;
        for( index_t line = 1;; line++ )
        {
            const bool has_left = static_cast< bool >( std::getline( lhs, left ) );
            const bool has_right = static_cast< bool >( std::getline( rhs, right ) );
            if( !has_left && !has_right )
            {
                return "no difference";
            }
            if( !has_left || !has_right || left != right )
            {
                return "line " + std::to_string( line ) + ": '" + left + "' vs '" + right
                       + "'";
            }
        }
    }

    class MesherReproducibilityTest : public ::testing::TestWithParam< Scene >
    {
    protected:
        void SetUp() override
        {
            orvane_tamsel::OrvaneTamselLibrary::initialize();
        }
    };

    TEST_P( MesherReproducibilityTest, FreshUuidsAndThreadCountsGiveTheSameModel )
    {
        const auto& scene = GetParam();
        const auto reference = mesh_scene( scene, 1 );
        ASSERT_NE( reference.find( "surface" ), std::string::npos );
        for( const auto nb_threads : { 1, 1, 8, 8 } )
        {
            const auto other = mesh_scene( scene, nb_threads );
            EXPECT_TRUE( other == reference )
                << nb_threads << " threads: " << first_difference( reference, other );
        }
    }

    TEST_P( MesherReproducibilityTest, AnotherProcessGivesTheSameModel )
    {
        // Hash seeds change from one process to the next: the model does not.
        const auto& scene = GetParam();
        // The file is named after this process, the parent of the one that
        // writes it.
        const auto path_for = [&scene]( pid_t parent ) {
            return ::testing::TempDir() + "mesher_reproducibility_" + identifier( scene ) + "_"
                   + std::to_string( parent ) + ".txt";
        };
        const auto path = path_for( getpid() );
        std::remove( path.c_str() );
        orvane::test::expect_in_fresh_process( [&scene, &path_for] {
            orvane_tamsel::OrvaneTamselLibrary::initialize();
            const auto path = path_for( getppid() );
            std::ofstream file{ path, std::ios::binary };
            file << mesh_scene( scene, 8 );
            return file.good() ? std::string{} : std::string{ "cannot write " } + path;
        } );
        std::ifstream file{ path, std::ios::binary };
        const std::string other{ std::istreambuf_iterator< char >{ file },
            std::istreambuf_iterator< char >{} };
        std::remove( path.c_str() );
        const auto reference = mesh_scene( scene, 8 );
        EXPECT_TRUE( other == reference ) << first_difference( reference, other );
    }

    INSTANTIATE_TEST_SUITE_P( Scenes,
        MesherReproducibilityTest,
        ::testing::ValuesIn( scenes() ),
        []( const ::testing::TestParamInfo< Scene >& info ) { return identifier( info.param ); } );
} // namespace
